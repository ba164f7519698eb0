"""An independent WebSocket client for the control API tests: Python's
websockets connects to ws://127.0.0.1:PORT/any/path, pings with "abc" (the
waiter only resolves on a Pong with that payload), closes with 4000 "bye" and
prints what the server's Close carried."""
import asyncio
import sys

import websockets


async def main(port: int) -> None:
    async with websockets.connect(f"ws://127.0.0.1:{port}/any/path", ping_interval=None) as ws:
        waiter = await ws.ping(b"abc")
        await asyncio.wait_for(waiter, 5)
        print("pong b'abc'")
        await ws.close(code=4000, reason="bye")
        print("closed", ws.close_code, ws.close_reason)


asyncio.run(main(int(sys.argv[1])))
