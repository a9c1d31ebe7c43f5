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
there. A new connection reaches the server half a round trip after the
client asked for it, so after whatever the client sent or closed before; but
the client's connect returns at once, as the relay answers the handshake, so
each connection costs one round trip less than on a real link.
"""

import asyncio
import os
import queue
import socket
import sys
import threading
import time


async def take(reader, chunks, delay):
    """Reads one direction, each chunk stamped with when it is due out."""
    loop = asyncio.get_running_loop()
    while True:
        data = await reader.read(65536)
        chunks.put_nowait((loop.time() + delay, data))
        if not data:
            return


async def give(chunks, writer):
    """Writes one direction, each chunk when it is due."""
    loop = asyncio.get_running_loop()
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


def no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def serve(delay, target_port, port_file):
    async def handle(client_reader, client_writer):
        no_delay(client_writer)
        upstream = asyncio.Queue()
        taking = asyncio.create_task(take(client_reader, upstream, delay))
        # The connection request takes its trip too: a client that closed a
        # connection and at once opens another reaches the server in that
        # order, as on a real link (a server that allows one connection at a
        # time would otherwise see the new one while the old is still open).
        await asyncio.sleep(delay)
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            taking.cancel()
            client_writer.close()
            return
        no_delay(server_writer)
        downstream = asyncio.Queue()
        tasks = [
            taking,
            asyncio.create_task(give(upstream, server_writer)),
            asyncio.create_task(take(server_reader, downstream, delay)),
            asyncio.create_task(give(downstream, client_writer)),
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
