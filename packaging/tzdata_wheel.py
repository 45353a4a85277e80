"""Makes the wheel of the package tzdata, the IANA time zone database that Python's zoneinfo reads
where the system has none (Windows), from Debian's /usr/share/zoneinfo, with the standard library
only. Without FOLDER it prints the wheel's file name; with it, writes the wheel there and prints
its path.

    python3 packaging/tzdata_wheel.py /usr/share/zoneinfo /usr/share/doc/tzdata/copyright [FOLDER]
"""

import base64
import csv
import hashlib
import io
import os
import re
import subprocess
import sys
import zipfile

NAME = "tzdata"
# Debian's build of the data, not the one of the package index: a local label says so.
LOCAL_LABEL = "debian"
# Not zones of the database: the leap-second variants, an empty legacy folder, and two links that
# each machine sets (localtime) or may change (posixrules).
LEFT_OUT = {"right", "posix", "localtime", "posixrules"}
# Fixed, so that the same data makes the same wheel byte for byte.
ENTRY_TIME = (1980, 1, 1, 0, 0, 0)


def iana_version(zoneinfo):
    """The database's own version, such as 2025b, from the first line of its tzdata.zi."""
    with open(os.path.join(zoneinfo, "tzdata.zi"), encoding="ascii") as source:
        found = re.fullmatch(r"# version (\d{4}[a-z])\n", source.readline())
    if not found:
        raise SystemExit(f"tzdata_wheel: {zoneinfo}/tzdata.zi does not start with its version")
    return found.group(1)


def wheel_version(iana):
    """PEP 440 form of an IANA version, as the package index's tzdata has it: 2025b is 2025.2."""
    return f"{iana[:4]}.{ord(iana[4]) - ord('a') + 1}+{LOCAL_LABEL}"


def wheel_name(zoneinfo):
    return f"{NAME}-{wheel_version(iana_version(zoneinfo))}-py2.py3-none-any.whl"


def data_files(zoneinfo):
    """The database's files, as {key: bytes}, a key such as "America/New_York" or "zone.tab";
    Debian's links (GB to Europe/London) are read as the files they name."""
    files = {}
    for folder, folders, names in os.walk(zoneinfo):
        relative = os.path.relpath(folder, zoneinfo)
        if relative == ".":
            folders[:] = [name for name in folders if name not in LEFT_OUT]
            names = [name for name in names if name not in LEFT_OUT]
        for name in names:
            key = name if relative == "." else f"{relative.replace(os.sep, '/')}/{name}"
            with open(os.path.join(folder, name), "rb") as source:
                files[key] = source.read()
    return files


def package_files(files, iana, debian):
    """The package's files, as {path in the wheel: bytes}: zoneinfo reads a zone as a resource of
    the package tzdata.zoneinfo.<folders>, so each folder is a package with an __init__.py, and
    available_timezones() reads the list of zones from tzdata/zones."""
    version = wheel_version(iana)
    wheel = {f"{NAME}/__init__.py": (f'# The IANA time zone database {iana}, from Debian\'s tzdata {debian}.\n'
                                     f'IANA_VERSION = "{iana}"\n__version__ = "{version}"\n').encode("ascii"),
             f"{NAME}/zoneinfo/__init__.py": b""}
    for key, data in files.items():
        wheel[f"{NAME}/zoneinfo/{key}"] = data
        folders = key.split("/")[:-1]
        for depth in range(1, len(folders) + 1):
            wheel[f"{NAME}/zoneinfo/{'/'.join(folders[:depth])}/__init__.py"] = b""
    zones = sorted(key for key, data in files.items() if data.startswith(b"TZif"))
    wheel[f"{NAME}/zones"] = "".join(zone + "\n" for zone in zones).encode("ascii")
    return wheel


def metadata_files(iana, debian, copyright_text):
    info = f"{NAME}-{wheel_version(iana)}.dist-info"
    metadata = (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {wheel_version(iana)}\n"
                f"Summary: The IANA time zone database {iana} for Python's zoneinfo, from Debian's tzdata {debian}\n"
                "License: Public domain\nLicense-File: copyright\nClassifier: License :: Public Domain\n"
                "Description-Content-Type: text/plain\n\n"
                f"The IANA time zone database {iana}, as the package tzdata that zoneinfo reads where the\n"
                f"system has no time zone database of its own (Windows). Built from Debian's package tzdata\n"
                f"{debian} (/usr/share/zoneinfo). The database is in the public domain; Debian's copyright\n"
                "file for it is the file copyright of this folder.\n")
    wheel = (f"Wheel-Version: 1.0\nGenerator: corvane-link packaging/tzdata_wheel.py\nRoot-Is-Purelib: true\n"
             "Tag: py2-none-any\nTag: py3-none-any\n")
    return {f"{info}/METADATA": metadata.encode("utf-8"), f"{info}/WHEEL": wheel.encode("ascii"),
            f"{info}/copyright": copyright_text}


def record(files, record_path):
    """The wheel's RECORD: each file's sha256 and size, and RECORD itself without them."""
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    for path, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
        writer.writerow([path, f"sha256={digest}", len(data)])
    writer.writerow([record_path, "", ""])
    return text.getvalue().encode("utf-8")


def write_wheel(path, files):
    # Under another name until complete: the build takes a wheel that exists for a finished one.
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            entry = zipfile.ZipInfo(name, ENTRY_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            wheel.writestr(entry, data)
    os.replace(partial, path)


def debian_version():
    return subprocess.run(["dpkg-query", "--showformat=${Version}", "--show", NAME], check=True,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout.strip()


def main(zoneinfo, copyright_path, folder=None):
    if folder is None:
        print(wheel_name(zoneinfo))
        return
    iana, debian = iana_version(zoneinfo), debian_version()
    with open(copyright_path, "rb") as source:
        copyright_text = source.read()
    files = dict(sorted(package_files(data_files(zoneinfo), iana, debian).items()))
    files.update(metadata_files(iana, debian, copyright_text))
    record_path = f"{NAME}-{wheel_version(iana)}.dist-info/RECORD"
    files[record_path] = record(files, record_path)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, wheel_name(zoneinfo))
    write_wheel(path, files)
    print(path)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: tzdata_wheel.py ZONEINFO COPYRIGHT [FOLDER]")
    main(*sys.argv[1:])
