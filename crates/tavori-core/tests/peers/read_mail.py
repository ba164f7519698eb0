"""Reads a mail message with Python's email package and prints what a
recipient sees as one JSON object: the header names in order, the mailboxes,
the subject, the parts with their decoded bodies (Base64), and any defects.
Run with /usr/bin/python3; the message file is the only argument."""
import base64
import json
import sys
from email import policy
from email.parser import BytesParser


def mailboxes(message, name):
    header = message[name]
    if header is None:
        return None
    return [{"display_name": a.display_name, "address": a.addr_spec} for a in header.addresses]


def part_summary(part):
    return {
        "content_type": part.get_content_type(),
        "charset": part.get_param("charset"),
        "disposition": part.get_content_disposition(),
        "filename": part.get_filename(),
        "data": base64.b64encode(part.get_payload(decode=True) or b"").decode(),
        "defects": [type(d).__name__ for d in part.defects],
    }


def main():
    with open(sys.argv[1], "rb") as f:
        message = BytesParser(policy=policy.default).parse(f)
    date = message["Date"]
    summary = {
        "header_names": list(message.keys()),
        "from": mailboxes(message, "From"),
        "to": mailboxes(message, "To"),
        "reply_to": mailboxes(message, "Reply-To"),
        "subject": None if message["Subject"] is None else str(message["Subject"]),
        "has_date": date is not None and date.datetime is not None,
        "mime_version": message["MIME-Version"],
        "message_id": None if message["Message-ID"] is None else str(message["Message-ID"]),
        "content_type": message.get_content_type(),
        "defects": [type(d).__name__ for d in message.defects],
        "parts": [part_summary(p) for p in message.iter_parts()],
    }
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
