"""A console-style control API client for the tests, on Python's websockets:
connects to ws://127.0.0.1:PORT/console, authenticates when given a token,
sends "get" of /general/_uptime as a heartbeat, subscribes to fader 2, writes
its level, and (when authenticated) waits for the update the page's next
snapshot brings. Prints every text the server sends, one per line."""
import asyncio
import json
import sys

import websockets

TIMEOUT_S = 5


async def main(port: int, token: str, beats: int, interval_s: float) -> None:
    async with websockets.connect(f"ws://127.0.0.1:{port}/console", ping_interval=None) as ws:

        async def ask(request: dict) -> None:
            await ws.send(json.dumps(request, separators=(",", ":")))
            print(await asyncio.wait_for(ws.recv(), TIMEOUT_S), flush=True)

        if token:
            await ask({"method": "auth", "token": token, "msgID": 1})
        for beat in range(beats):
            await ask({"method": "get", "path": "/general/_uptime", "msgID": f"beat{beat}"})
            await asyncio.sleep(interval_s)
        await ask({"method": "subscribe", "path": "/audio/mixers/0/faders/2", "msgID": 2})
        await ask({"method": "set", "path": "/audio/mixers/0/faders/2/fader", "payload": -6,
                   "msgID": 3})
        if token:
            print(await asyncio.wait_for(ws.recv(), TIMEOUT_S), flush=True)


port, token, beats, interval = sys.argv[1:5]
asyncio.run(main(int(port), "" if token == "-" else token, int(beats), float(interval)))
