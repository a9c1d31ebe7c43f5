#!/usr/bin/env python3
"""A network link with a fixed one-way delay, for bench/remote_firmware.sh.

    delay_link.py tcp MS TARGET_PORT PORT_FILE
        Listens on 127.0.0.1 (a free port, written to PORT_FILE once it
        listens) and carries every connection to 127.0.0.1:TARGET_PORT,
        each byte in either direction MS milliseconds after it arrived.
    delay_link.py pipe MS
        Copies standard input to standard output MS milliseconds late.

It models latency only: no bandwidth limit, no loss, order kept. It stands in
for a kernel delay (netem), which needs a kernel module that is not always
there. Unlike a real link, the TCP handshake and acknowledgements of each end
are answered at once by the relay, so connecting costs no round trip here
(on a real link each connection costs one more).
"""

import asyncio
import os
import queue
import socket
import sys
import threading
import time


async def carry(reader, writer, delay):
    """Forwards one direction, each chunk `delay` seconds after it came."""
    loop = asyncio.get_running_loop()
    chunks = asyncio.Queue()

    async def take():
        while True:
            data = await reader.read(65536)
            chunks.put_nowait((loop.time() + delay, data))
            if not data:
                return

    async def give():
        while True:
            due, data = await chunks.get()
            await asyncio.sleep(max(0.0, due - loop.time()))
            if not data:
                # Half-close, so the other direction goes on to its own end.
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    await asyncio.gather(take(), give())


def no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def serve(delay, target_port, port_file):
    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        no_delay(client_writer)
        no_delay(server_writer)
        tasks = [
            asyncio.create_task(carry(client_reader, server_writer, delay)),
            asyncio.create_task(carry(server_reader, client_writer, delay)),
        ]
        # A reset on either side ends both directions.
        _, pending = await asyncio.wait(tasks, return_when=asyncio.FIRST_EXCEPTION)
        for task in pending:
            task.cancel()
        client_writer.close()
        server_writer.close()

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    # Written whole, then renamed: the caller polls for the file.
    with open(port_file + ".part", "w") as f:
        f.write(f"{port}\n")
    os.rename(port_file + ".part", port_file)
    async with server:
        await server.serve_forever()


def pipe(delay):
    chunks = queue.Queue()

    def take():
        while True:
            data = os.read(0, 65536)
            chunks.put((time.monotonic() + delay, data))
            if not data:
                return

    threading.Thread(target=take, daemon=True).start()
    while True:
        due, data = chunks.get()
        time.sleep(max(0.0, due - time.monotonic()))
        if not data:
            return
        os.write(1, data)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "tcp":
        asyncio.run(serve(float(sys.argv[2]) / 1000.0, int(sys.argv[3]), sys.argv[4]))
    elif len(sys.argv) == 3 and sys.argv[1] == "pipe":
        pipe(float(sys.argv[2]) / 1000.0)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
