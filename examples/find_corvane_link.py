"""Makes corvane_link importable for the examples: installed, or in the repository's
clients/python beside them; else says how to install it and exits."""

import glob
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# In the repository: the package's folder. In the kit (the zip): its wheel, in python\.
SOURCE = os.path.join(HERE, "..", "clients", "python")
KIT_WHEELS = os.path.join(HERE, "..", "python")


def how_to_install() -> str:
    wheels = sorted(glob.glob(os.path.join(KIT_WHEELS, "corvane_link-*-py3-none-any.whl")))
    if wheels:
        wheel = os.path.basename(wheels[-1])
        command = (f"py -m pip install --no-index python\\{wheel}" if sys.platform == "win32"
                   else f"python3 -m pip install --no-index python/{wheel}")
        where = "the kit's folder (the one holding examples and python), install its wheel, offline"
    else:
        command = "python3 -m pip install --no-build-isolation ./clients/python"
        where = "the repository's folder, install it from its source, offline"
    example = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    return (f"{example}: this Python has no corvane_link, the Corvane Link client. From {where}:\n\n"
            f"    {command}\n\nthen run the example again.")


def make_importable() -> None:
    if importlib.util.find_spec("corvane_link") is not None:
        return
    if os.path.isfile(os.path.join(SOURCE, "corvane_link", "__init__.py")):
        sys.path.insert(0, SOURCE)
        return
    sys.exit(how_to_install())
