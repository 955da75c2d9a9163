"""A certificate authority made by the tests, with the certificates the
signing checks need: one for code signing, one for TLS servers only (the
wrong key usage) and one that has expired. Everything is made with openssl
in a folder of the caller's."""

import os
import subprocess

PASSWORD = "test pass: ; \"quoted\""

CA_CONFIG = """
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = {folder}
database = {folder}/index.txt
new_certs_dir = {folder}
serial = {folder}/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[ anything ]
commonName = supplied
organizationName = optional
[ codesign ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[ server ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
"""


def openssl(*args, **kwargs):
    subprocess.run(["openssl"] + list(args), check=True, capture_output=True, **kwargs)


class TestAuthority:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.ca_pem = os.path.join(folder, "ca.pem")
        self.ca_key = os.path.join(folder, "ca.key")
        self.config = os.path.join(folder, "ca.cnf")
        with open(self.config, "w") as out:
            out.write(CA_CONFIG.format(folder=folder))
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w") as out:
            out.write("1000\n")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.ca_key,
                "-out", self.ca_pem, "-days", "30", "-subj", "/CN=Tolvek Test Root",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.password_file = os.path.join(folder, "password")
        with open(self.password_file, "w") as out:
            out.write(PASSWORD)

    def issue(self, name, extensions="codesign", start=None, end=None):
        """Returns the path of a PKCS#12 file (password PASSWORD) for
        CN=name; start and end are YYYYMMDDHHMMSSZ dates."""
        key = os.path.join(self.folder, name + ".key")
        request = os.path.join(self.folder, name + ".csr")
        certificate = os.path.join(self.folder, name + ".pem")
        pfx = os.path.join(self.folder, name + ".pfx")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
                "-subj", "/O=Tolvek Test Publisher/CN=" + name)
        dates = ["-days", "30"]
        if start:
            dates = ["-startdate", start, "-enddate", end]
        openssl("ca", "-batch", "-config", self.config, "-cert", self.ca_pem, "-keyfile", self.ca_key,
                "-extensions", extensions, "-in", request, "-out", certificate, "-notext", *dates)
        openssl("pkcs12", "-export", "-inkey", key, "-in", certificate, "-certfile", self.ca_pem,
                "-out", pfx, "-passout", "file:" + self.password_file)
        return pfx
