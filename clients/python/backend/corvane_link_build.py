"""The build backend of corvane-link: setuptools' own, which says what to install where it
cannot build. Without build isolation pip uses the setuptools already installed, and one before
70.1 builds a wheel only with the package wheel beside it: a Python without wheel (from pyenv or
python.org, say) would otherwise end in "invalid command 'bdist_wheel'", which names neither."""

import sys

_MISSING = ("corvane-link is built with setuptools 61 or later, and before setuptools 70.1 with the "
            "package wheel too; this Python ({python}) {has}. Install {install} (python -m pip install "
            "{install}; on Debian {debian}), or leave out --no-build-isolation where pip can "
            "download them. The kit's wheel, corvane_link-<version>-py3-none-any.whl, installs with none of "
            "them: python -m pip install --no-index corvane_link-<version>-py3-none-any.whl")


def _missing(has, install, debian):
    python = ".".join(str(part) for part in sys.version_info[:3])
    return RuntimeError(_MISSING.format(python=python, has=has, install=install, debian=debian))


def _build_meta():
    try:
        from setuptools import build_meta
    except ImportError:
        raise _missing("has no setuptools", "setuptools wheel", "the packages python3-setuptools python3-wheel") from None
    return build_meta


def _builds_wheels():
    """setuptools' backend, once it is known to build a wheel here."""
    build_meta = _build_meta()
    try:
        import setuptools.command.bdist_wheel  # noqa: F401  (setuptools 70.1 and later)
    except ImportError:
        try:
            import wheel.bdist_wheel  # noqa: F401
        except ImportError:
            import setuptools
            raise _missing(f"has setuptools {setuptools.__version__} without it", "wheel", "the package python3-wheel") from None
    return build_meta


def get_requires_for_build_wheel(config_settings=None):
    return _build_meta().get_requires_for_build_wheel(config_settings)


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _builds_wheels().prepare_metadata_for_build_wheel(metadata_directory, config_settings)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _builds_wheels().build_wheel(wheel_directory, config_settings, metadata_directory)


def get_requires_for_build_editable(config_settings=None):
    return _build_meta().get_requires_for_build_editable(config_settings)


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return _builds_wheels().prepare_metadata_for_build_editable(metadata_directory, config_settings)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return _builds_wheels().build_editable(wheel_directory, config_settings, metadata_directory)


def get_requires_for_build_sdist(config_settings=None):
    return _build_meta().get_requires_for_build_sdist(config_settings)


def build_sdist(sdist_directory, config_settings=None):
    return _build_meta().build_sdist(sdist_directory, config_settings)
