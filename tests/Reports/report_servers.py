#!/usr/bin/env python3
"""Local servers for the report tests, on 127.0.0.1 only.

  makecert DIR NAME HOST        writes DIR/NAME.pem, DIR/NAME.key and DIR/NAME.der for HOST, then DIR/NAME.done
  https CERT KEY PORTFILE LOG   HTTPS server; appends each request line and its headers to LOG
  http CERT KEY PORTFILE LOG    the same without TLS (the certificate is not used)
  http-slow CERT KEY PORTFILE LOG   plain HTTP that records each request at once and answers it 1.5 s later
  http-hang CERT KEY PORTFILE LOG   plain HTTP that records each request and never answers it
  smtp CERT KEY PORTFILE DIR    SMTP server offering STARTTLS; refuses mail before TLS; stores messages in DIR
  smtp-plain CERT KEY PORTFILE DIR   the same without STARTTLS
  smtp-refuse CERT KEY PORTFILE DIR  the same as smtp, but refuses every recipient after TLS (stores nothing)
  smtp-stall CERT KEY PORTFILE DIR   the same as smtp, with a small receive buffer, but stops reading a mail's body
                                     after its first 256 KiB (writes DIR/stalled) and keeps the connection
  smtp-noquit CERT KEY PORTFILE DIR  the same as smtp, but never answers QUIT (writes DIR/quit); writes
                                     DIR/closed-by-client when the client then closes the connection
  smtp-noend CERT KEY PORTFILE DIR   the same as smtp-noquit, but takes a mail's body and never answers its end
                                     either (writes DIR/body-ended, stores nothing)

Each server writes its port to PORTFILE once it listens, and stops by itself after LIFETIME seconds
(environment REPORT_SERVER_LIFETIME, default 120) or when PORTFILE is deleted.
"""
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time


def make_cert(folder, name, host):
    key = os.path.join(folder, name + ".key")
    pem = os.path.join(folder, name + ".pem")
    der = os.path.join(folder, name + ".der")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                    "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host,
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-keyout", key, "-out", pem], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER", "-out", der], check=True,
                   capture_output=True)
    # The caller cannot wait for this process (it started a host program): it waits for this file instead.
    with open(os.path.join(folder, name + ".done"), "w") as f:
        f.write("done")


def context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def write_port(port_file, port):
    temp = port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(port))
    os.replace(temp, port_file)


def serve(server, port_file):
    write_port(port_file, server.server_address[1])
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    deadline = time.time() + float(os.environ.get("REPORT_SERVER_LIFETIME", "120"))
    while time.time() < deadline and os.path.exists(port_file):
        time.sleep(0.1)
    server.shutdown()
    server.server_close()


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Refused handshakes are what some tests want; they are recorded, not printed.
        pass


def run_http(cert, key, port_file, log, secure=True, answer_delay=0.0):
    ctx = context(cert, key) if secure else None
    lock = threading.Lock()

    class Handler(socketserver.StreamRequestHandler):
        timeout = 20

        def setup(self):
            try:
                if ctx:
                    self.request = ctx.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                with lock, open(log, "a") as f:
                    f.write("TLS-FAILED %s\n" % error.__class__.__name__)
                raise
            super().setup()

        def handle(self):
            try:
                self.handle_requests()
            except (ssl.SSLError, OSError):
                pass

        def handle_requests(self):
            while True:
                line = self.rfile.readline(65536)
                if not line:
                    return
                lines = [line.decode("latin-1").rstrip("\r\n")]
                length = 0
                while True:
                    header = self.rfile.readline(65536)
                    if not header or header in (b"\r\n", b"\n"):
                        break
                    text = header.decode("latin-1").rstrip("\r\n")
                    lines.append(text)
                    if text.lower().startswith("content-length:"):
                        length = int(text.split(":", 1)[1].strip() or "0")
                body = self.rfile.read(length) if length else b""
                with lock, open(log, "a") as f:
                    f.write("\n".join(lines) + "\nBODY-LENGTH %d\n\n" % len(body))
                if answer_delay:
                    # Waits in small steps so that the server can still stop when told.
                    deadline = time.time() + answer_delay
                    while time.time() < deadline and os.path.exists(port_file):
                        time.sleep(0.05)
                    if not os.path.exists(port_file):
                        return
                self.wfile.write(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                self.wfile.flush()
                return

    try:
        server = Server(("127.0.0.1", 0), Handler)
    except OSError:
        return
    serve(server, port_file)


def write_marker(folder, name, text=""):
    with open(os.path.join(folder, name + ".tmp"), "w") as f:
        f.write(text)
    os.replace(os.path.join(folder, name + ".tmp"), os.path.join(folder, name))


def hold_until_stopped(port_file):
    while os.path.exists(port_file):
        time.sleep(0.1)


def run_smtp(cert, key, port_file, folder, offer_tls=True, refuse=False, stall_after=None, answer_quit=True,
             answer_end=True):
    ctx = context(cert, key)
    counter = [0]
    lock = threading.Lock()

    class Handler(socketserver.StreamRequestHandler):
        timeout = 30

        def send(self, text):
            self.wfile.write(text.encode("ascii") + b"\r\n")
            self.wfile.flush()

        def handle(self):
            try:
                self.converse()
            except (ssl.SSLError, OSError):
                pass

        def wait_for_close(self):
            # Says nothing and keeps the connection until the client closes it or the server is stopped.
            self.request.settimeout(0.2)
            while os.path.exists(port_file):
                try:
                    if self.request.recv(4096):
                        continue
                except socket.timeout:
                    continue
                except (ssl.SSLError, OSError):
                    pass
                write_marker(folder, "closed-by-client")
                return

        def converse(self):
            secure = False
            sender = None
            recipients = []
            self.send("220 localhost test mail service")
            while True:
                line = self.rfile.readline(65536)
                if not line:
                    return
                command = line.decode("latin-1").rstrip("\r\n")
                verb = command.split(" ", 1)[0].upper()
                if verb in ("EHLO", "HELO"):
                    if secure or not offer_tls:
                        self.send("250-localhost\r\n250 8BITMIME")
                    else:
                        self.send("250-localhost\r\n250-STARTTLS\r\n250 8BITMIME")
                elif verb == "STARTTLS" and not secure and offer_tls:
                    self.send("220 ready to start TLS")
                    try:
                        self.request = ctx.wrap_socket(self.request, server_side=True)
                    except (ssl.SSLError, OSError):
                        return
                    self.rfile = self.request.makefile("rb")
                    self.wfile = self.request.makefile("wb")
                    secure = True
                elif verb in ("MAIL", "RCPT", "DATA") and not secure and offer_tls:
                    self.send("530 Must issue a STARTTLS command first")
                elif verb == "MAIL":
                    sender = command[10:].strip()
                    recipients = []
                    self.send("250 OK")
                elif verb == "RCPT" and refuse:
                    self.send("550 mailbox unavailable")
                elif verb == "DATA" and refuse:
                    self.send("554 no valid recipients")
                elif verb == "RCPT":
                    recipients.append(command[8:].strip())
                    self.send("250 OK")
                elif verb == "DATA" and stall_after is not None:
                    self.send("354 end data with <CR><LF>.<CR><LF>")
                    taken = 0
                    while taken < stall_after:
                        chunk = self.rfile.read1(65536)
                        if not chunk:
                            return
                        taken += len(chunk)
                    # Reads no more: the client's sends fill the buffers and then wait.
                    write_marker(folder, "stalled", str(taken))
                    hold_until_stopped(port_file)
                    return
                elif verb == "DATA":
                    self.send("354 end data with <CR><LF>.<CR><LF>")
                    data = bytearray()
                    while True:
                        chunk = self.rfile.readline(1 << 20)
                        if not chunk or chunk == b".\r\n":
                            break
                        if chunk.startswith(b".."):
                            chunk = chunk[1:]
                        data += chunk
                    if not answer_end:
                        # Silent: the client's reply limit runs out, and its QUIT comes next.
                        write_marker(folder, "body-ended", str(len(data)))
                        continue
                    with lock:
                        counter[0] += 1
                        name = os.path.join(folder, "mail%d" % counter[0])
                    with open(name + ".tmp", "wb") as f:
                        f.write(b"X-Envelope-From: " + sender.encode() + b"\r\n")
                        f.write(b"X-Envelope-To: " + ",".join(recipients).encode() + b"\r\n")
                        f.write(bytes(data))
                    os.replace(name + ".tmp", name + ".eml")
                    self.send("250 OK stored")
                elif verb == "RSET":
                    self.send("250 OK")
                elif verb == "NOOP":
                    self.send("250 OK")
                elif verb == "QUIT" and not answer_quit:
                    write_marker(folder, "quit")
                    self.wait_for_close()
                    return
                elif verb == "QUIT":
                    self.send("221 bye")
                    return
                else:
                    self.send("502 not implemented")

    class SmallBufferServer(Server):
        def server_bind(self):
            # Taken over by every accepted connection: a few MB sent fill it and the client's own buffer soon.
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
            super().server_bind()

    try:
        server = (SmallBufferServer if stall_after is not None else Server)(("127.0.0.1", 0), Handler)
    except OSError:
        return
    serve(server, port_file)


def main(argv):
    if len(argv) == 5 and argv[1] == "makecert":
        make_cert(argv[2], argv[3], argv[4])
    elif len(argv) == 6 and argv[1] == "https":
        run_http(argv[2], argv[3], argv[4], argv[5])
    elif len(argv) == 6 and argv[1] == "http":
        run_http(argv[2], argv[3], argv[4], argv[5], secure=False)
    elif len(argv) == 6 and argv[1] == "http-slow":
        run_http(argv[2], argv[3], argv[4], argv[5], secure=False, answer_delay=1.5)
    elif len(argv) == 6 and argv[1] == "http-hang":
        run_http(argv[2], argv[3], argv[4], argv[5], secure=False, answer_delay=3600.0)
    elif len(argv) == 6 and argv[1] == "smtp":
        run_smtp(argv[2], argv[3], argv[4], argv[5])
    elif len(argv) == 6 and argv[1] == "smtp-plain":
        # Takes mail without TLS: a client that sends to it has not required TLS.
        run_smtp(argv[2], argv[3], argv[4], argv[5], offer_tls=False)
    elif len(argv) == 6 and argv[1] == "smtp-refuse":
        run_smtp(argv[2], argv[3], argv[4], argv[5], refuse=True)
    elif len(argv) == 6 and argv[1] == "smtp-stall":
        run_smtp(argv[2], argv[3], argv[4], argv[5], stall_after=256 * 1024)
    elif len(argv) == 6 and argv[1] == "smtp-noquit":
        run_smtp(argv[2], argv[3], argv[4], argv[5], answer_quit=False)
    elif len(argv) == 6 and argv[1] == "smtp-noend":
        run_smtp(argv[2], argv[3], argv[4], argv[5], answer_quit=False, answer_end=False)
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
