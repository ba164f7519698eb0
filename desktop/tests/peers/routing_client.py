"""Two console-style control API clients on Python's websockets, for the remote
routing window test. Both connect to ws://127.0.0.1:PORT/ and subscribe to
every fader; the writer authenticates with TOKEN. Once card 1's node counts at
least FAVOURITES favourites, the writer sets fader 1 to -6 dB, the reader waits
for the fader to move, and the writer then selects favourite 1 and waits for its
own update of "sel". The last line printed is one JSON object with every update
payload each client received after the writer's fader write."""
import asyncio
import json
import sys

import websockets

FADERS = "/audio/mixers/0/faders"
TIMEOUT_S = 20


class Client:
    def __init__(self, ws):
        self.ws = ws
        self.replies = asyncio.Queue()
        self.updates = []
        self.changed = asyncio.Condition()
        self.reader = asyncio.create_task(self.read())

    async def read(self):
        async for text in self.ws:
            message = json.loads(text)
            if message.get("method") == "update":
                async with self.changed:
                    self.updates.append(message["payload"])
                    self.changed.notify_all()
            else:
                await self.replies.put(message)

    async def ask(self, request):
        await self.ws.send(json.dumps(request))
        reply = await asyncio.wait_for(self.replies.get(), TIMEOUT_S)
        if not reply.get("success"):
            raise RuntimeError(f"{request} answered {reply}")
        return reply.get("payload")

    async def until_update(self, test):
        async with self.changed:
            await asyncio.wait_for(
                self.changed.wait_for(lambda: any(test(u) for u in self.updates)), TIMEOUT_S)


def fader_one(update):
    return update.get("audio", {}).get("mixers", {}).get("0", {}).get("faders", {}).get("1", {})


async def main(port, token, favourites):
    url = f"ws://127.0.0.1:{port}/"
    async with websockets.connect(url, ping_interval=None) as w, \
            websockets.connect(url, ping_interval=None) as r:
        writer, reader = Client(w), Client(r)
        await writer.ask({"method": "auth", "token": token})
        for client in (writer, reader):
            await client.ask({"method": "subscribe", "path": FADERS})
        for _ in range(TIMEOUT_S * 10):
            if await writer.ask({"method": "get", "path": FADERS + "/1/_favorites"}) >= favourites:
                break
            await asyncio.sleep(0.1)
        writer.updates.clear()
        reader.updates.clear()
        await writer.ask({"method": "set", "path": FADERS + "/1/fader", "payload": -6})
        await reader.until_update(lambda u: fader_one(u).get("fader") == -6.0)
        await writer.ask({"method": "set", "path": FADERS + "/1/sel", "payload": 1})
        await writer.until_update(lambda u: fader_one(u).get("sel") == 1)
        print(json.dumps({"writer": writer.updates, "reader": reader.updates}), flush=True)


asyncio.run(main(int(sys.argv[1]), sys.argv[2], int(sys.argv[3])))
