"""A control API client for the window tests: Python's websockets connects to
ws://127.0.0.1:PORT/, authenticates with TOKEN, then sends each further
argument as one request text; every reply is printed on its own line."""
import asyncio
import json
import sys

import websockets


async def main(port: int, token: str, requests: list[str]) -> None:
    async with websockets.connect(f"ws://127.0.0.1:{port}/", ping_interval=None) as ws:
        for text in [json.dumps({"method": "auth", "token": token}), *requests]:
            await ws.send(text)
            print(await asyncio.wait_for(ws.recv(), 10))


asyncio.run(main(int(sys.argv[1]), sys.argv[2], sys.argv[3:]))
