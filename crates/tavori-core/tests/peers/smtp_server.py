"""An SMTP server with TLS from the first byte on a free loopback port, for the
feedback mail tests. Run with Debian's /usr/bin/python3 (aiosmtpd).

Prints "PORT <n>" once listening, then one JSON line per event ("ehlo",
"auth", "message", "connection"); ends when its standard input closes.

Modes: plain (offers LOGIN and PLAIN), cram-and-plain, login-only,
refuse-auth (535), refuse-recipient (550), close-after-greeting, silent.
"""
import argparse
import asyncio
import base64
import json
import logging
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


def emit(**event):
    print(json.dumps(event), flush=True)


class Handler:
    def __init__(self, mode):
        self.mode = mode

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        emit(event="ehlo", name=hostname)
        session.host_name = hostname
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.mode == "refuse-recipient":
            return "550 5.1.1 No such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        emit(event="message", mail_from=envelope.mail_from, rcpt_tos=envelope.rcpt_tos,
             data=base64.b64encode(envelope.original_content).decode())
        return "250 2.0.0 Message accepted"


class CramHandler(Handler):
    # Offered before PLAIN; a client that picks it is refused.
    async def auth_CRAM__MD5(self, server, args):
        emit(event="auth", mechanism="CRAM-MD5")
        return AuthResult(success=False, handled=False)


class Greeter(asyncio.Protocol):
    def __init__(self, mode):
        self.mode = mode

    def connection_made(self, transport):
        emit(event="connection")
        if self.mode == "close-after-greeting":
            transport.write(b"220 tavori-test-peer ESMTP\r\n")
            transport.close()


def make_authenticator(mode, user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        accepted = (mode != "refuse-auth" and auth_data.login == user.encode()
                    and auth_data.password == password.encode())
        emit(event="auth", mechanism=mechanism, user=auth_data.login.decode(errors="replace"),
             password=auth_data.password.decode(errors="replace"))
        return AuthResult(success=accepted, handled=False)
    return authenticate


def make_protocol(args):
    if args.mode in ("close-after-greeting", "silent"):
        return lambda: Greeter(args.mode)
    handler = CramHandler(args.mode) if args.mode == "cram-and-plain" else Handler(args.mode)
    exclude = {"cram-and-plain": ["LOGIN"], "login-only": ["PLAIN"]}.get(args.mode, [])
    authenticator = make_authenticator(args.mode, args.user, args.password)
    return lambda: SMTP(handler, hostname="tavori-test-peer", authenticator=authenticator,
                        auth_required=True, auth_require_tls=False,
                        auth_exclude_mechanism=exclude)


async def serve(args):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(make_protocol(args), host="127.0.0.1", port=0,
                                      ssl=context)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


def main():
    # The test server accepts AUTH over implicit TLS, which aiosmtpd warns about.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--mode", default="plain")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
