# -*- coding: utf-8 -*-
# Copyright: 2026 The Tarnwicket developers
# MIT License (see LICENSE in the source tree)
"""The options every module of the collection takes, documented once."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  station:
    description:
      - The name the station's ledger is kept under.
      - By default the address the port resolves to.
    type: str
  executable:
    description:
      - The utility to run on the managed host.
    type: path
    default: tarnwicket
'''
