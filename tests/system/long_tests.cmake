# The system tests that wait out the most real time start before the others
# (CTest starts the costliest first until a run has measured them), so that
# a parallel run of the whole suite does not end waiting on one of them.
set_tests_properties(
  interrupt_at_a_random_instant.of_a_download_always_stops_it
  firmware_device.a_device_left_at_another_rate_is_not_said_to_be_in_its_loader
  remote_relayed.download_and_firmware_need_no_resend
  remote_late_replies.round_trip_is_timed_on_the_version_reply
  remote_rfc2217.session_matches_the_local_port
  remote_raw.session_matches_the_local_port_and_rate_changes_are_refused
  remote_rfc2217.firmware_update_matches_the_local_port
  PROPERTIES COST 1000)
