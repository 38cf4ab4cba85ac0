"""SMTP peer of the e-mail tests: Debian's aiosmtpd on a free 127.0.0.1 port.

Prints the port on its first output line. Every message received is written to the
output folder as <n>.eml (the bytes as received) and <n>.txt: lines of tab-separated
fields "mail_from", "rcpt" (one per recipient), "auth" (the login, empty without one),
"tls" (1 after STARTTLS) and one "part" line per leaf part parsed by the email package
(content type, file name, hexadecimal of the decoded bytes).

--greeting-bytes N makes the greeting one line of N bytes with its CR LF; --ehlo-bytes N
makes the EHLO reply N bytes with its line ends, in lines of at most 1000 bytes.

--drop STEP:N closes the connection instead of answering the N-th time (counted across
connections, from 1) the dialogue reaches STEP: "greeting", "EHLO", "MAIL", "RCPT", "DATA"
(after the message data, before the 250: the message is not kept) or "QUIT" (after the
250 of the message); every other time the server answers as usual.
"""

import argparse
import asyncio
import email
import email.policy
import logging
import os
import ssl
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        raw = envelope.original_content
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        message = email.message_from_bytes(raw, policy=email.policy.compat32)
        lines = ["mail_from\t" + envelope.mail_from]
        lines += ["rcpt\t" + r for r in envelope.rcpt_tos]
        lines.append("auth\t" + (session.auth_data or ""))
        lines.append("tls\t" + ("1" if session.ssl else "0"))
        for part in message.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            lines.append("part\t%s\t%s\t%s" % (part.get_content_type(),
                                                part.get_filename() or "", payload.hex()))
        with open(base + ".tmp", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".tmp", base + ".txt")
        return "250 OK"


class Dropping(Recorder):
    def __init__(self, folder, drop):
        super().__init__(folder)
        self.step, nth = drop.split(":")
        self.nth = int(nth)
        self.seen = 0

    def drop(self, server, step):
        if step != self.step:
            return False
        self.seen += 1
        if self.seen != self.nth:
            return False
        server.transport.close()
        return True

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.drop(server, "EHLO")
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.drop(server, "MAIL"):
            return "250 OK"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.drop(server, "RCPT"):
            return "250 OK"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.drop(server, "DATA"):
            return "250 OK"
        return await super().handle_DATA(server, session, envelope)

    async def handle_QUIT(self, server, session, envelope):
        self.drop(server, "QUIT")
        return "221 Bye"


class DroppingSMTP(SMTP):
    """Drops at the greeting when the handler says so."""

    async def _handle_client(self):
        if isinstance(self.event_handler, Dropping) and self.event_handler.drop(self, "greeting"):
            return
        await super()._handle_client()


class LongEhlo(Recorder):
    def __init__(self, folder, total):
        super().__init__(folder)
        self.total = total

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        lines = []
        remaining = self.total
        while remaining > 1000:
            lines.append("250-" + "x" * 994)
            remaining -= 1000
        lines.append("250 " + "x" * (remaining - 6))
        return lines


def main():
    warnings.simplefilter("ignore")
    logging.disable(logging.WARNING)
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--login-only", action="store_true")
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--greeting-bytes", type=int, default=0)
    parser.add_argument("--ehlo-bytes", type=int, default=0)
    parser.add_argument("--drop", default="")
    args = parser.parse_args()
    if args.drop:
        recorder = Dropping(args.out, args.drop)
    elif args.ehlo_bytes:
        recorder = LongEhlo(args.out, args.ehlo_bytes)
    else:
        recorder = Recorder(args.out)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == args.user and
              auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False,
                          auth_data=auth_data.login.decode() if ok else None)

    def factory():
        options = {"hostname": "mx.test"}
        if args.greeting_bytes:
            # "220 mx.test " and CR LF around the ident
            options["ident"] = "y" * (args.greeting_bytes - 14)
        if args.user:
            options.update(authenticator=authenticator, auth_required=True,
                           auth_require_tls=bool(args.cert))
            if args.login_only:
                options["auth_exclude_mechanism"] = ["PLAIN"]
        if args.cert:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(args.cert, args.key)
            options.update(tls_context=context, require_starttls=True)
        return DroppingSMTP(recorder, **options)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
