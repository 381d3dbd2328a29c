#!/usr/bin/env python3
"""testcerts.py - Throwaway certificates for the secure-WebSocket tests, made fresh on every run.

Usage: testcerts.py DIR

Writes into DIR (which must exist):
  ca.pem                      a test certificate authority: what SSL_CERT_FILE names in the tests
  good.pem, good.key          a server certificate for 127.0.0.1 and localhost, issued by ca.pem
  wrongname.pem, wrongname.key  a server certificate for other.test only, issued by ca.pem
  stranger.pem, stranger.key  a certificate for 127.0.0.1 and localhost from an authority that
                              nobody trusts
Nothing here is ever committed: the keys live as long as the test's scratch folder.
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


def _name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def _key():
    return ec.generate_private_key(ec.SECP256R1())


def _times():
    now = datetime.datetime.now(datetime.timezone.utc)
    return now - datetime.timedelta(hours=1), now + datetime.timedelta(days=2)


def make_ca(title):
    key = _key()
    start, end = _times()
    cert = (x509.CertificateBuilder().subject_name(_name(title)).issuer_name(_name(title))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
            .sign(key, hashes.SHA256()))
    return cert, key


def make_server(ca_cert, ca_key, names):
    key = _key()
    start, end = _times()
    alt = []
    for n in names:
        try:
            alt.append(x509.IPAddress(ipaddress.ip_address(n)))
        except ValueError:
            alt.append(x509.DNSName(n))
    cert = (x509.CertificateBuilder().subject_name(_name(names[0])).issuer_name(ca_cert.subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.SubjectAlternativeName(alt), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
            .sign(ca_key, hashes.SHA256()))
    return cert, key


def _write(path, data, private=False):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600 if private else 0o644)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


def write_pair(folder, stem, cert, key):
    _write(os.path.join(folder, stem + ".pem"), cert.public_bytes(serialization.Encoding.PEM))
    _write(os.path.join(folder, stem + ".key"),
           key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption()), private=True)


def make_all(folder):
    ca, ca_key = make_ca("Vek test authority")
    _write(os.path.join(folder, "ca.pem"), ca.public_bytes(serialization.Encoding.PEM))
    write_pair(folder, "good", *make_server(ca, ca_key, ["127.0.0.1", "localhost"]))
    write_pair(folder, "wrongname", *make_server(ca, ca_key, ["other.test"]))
    other, other_key = make_ca("Vek stranger authority")
    write_pair(folder, "stranger", *make_server(other, other_key, ["127.0.0.1", "localhost"]))


if __name__ == "__main__":
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit(__doc__)
    make_all(sys.argv[1])
