#!/usr/bin/python3
"""Every catalog of po/ translates every text of the template the build
extracted from the sources, and keeps each "{name}" placeholder of it.

A text that is new in the sources, untranslated or marked fuzzy, is named
with its language; the program shows the English text meanwhile.
"""
import argparse
import collections
import gettext
import os
import re
import subprocess
import sys
import tempfile

PLACEHOLDER = re.compile(r"\{[A-Za-z_][A-Za-z0-9_]*\}")


def template_texts(pot):
    """The msgids of a template, as msgfmt reads them."""
    with tempfile.TemporaryDirectory() as folder:
        english = os.path.join(folder, "en.po")
        mo = os.path.join(folder, "en.mo")
        # msgen fills each translation with its msgid, so msgfmt keeps them all.
        subprocess.run(["msgen", "--output-file=" + english, pot], check=True)
        subprocess.run(["msgfmt", "--output-file=" + mo, english], check=True)
        with open(mo, "rb") as f:
            return sorted(key for key in gettext.GNUTranslations(f)._catalog if key)


def catalog(po):
    """msgid -> translation, as the program will read it (fuzzy and empty entries left out)."""
    with tempfile.TemporaryDirectory() as folder:
        mo = os.path.join(folder, "catalog.mo")
        result = subprocess.run(["msgfmt", "--check", "--output-file=" + mo, po], capture_output=True, text=True)
        if result.returncode != 0:
            return None, result.stderr.strip()
        with open(mo, "rb") as f:
            return gettext.GNUTranslations(f)._catalog, ""


def problems(pot, po_dir, languages):
    found = []
    texts = template_texts(pot)
    for language in languages:
        po = os.path.join(po_dir, language + ".po")
        if not os.path.exists(po):
            found.append("%s: no catalog %s" % (language, po))
            continue
        translations, error = catalog(po)
        if translations is None:
            found.append("%s: msgfmt --check: %s" % (language, error))
            continue
        for text in texts:
            translated = translations.get(text)
            if not translated:
                found.append("%s: no translation of %r" % (language, text))
                continue
            want = collections.Counter(PLACEHOLDER.findall(text))
            got = collections.Counter(PLACEHOLDER.findall(translated))
            if want != got:
                found.append("%s: placeholders %s of %r, the translation has %s: %r"
                             % (language, sorted(want.elements()), text, sorted(got.elements()), translated))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pot", required=True, help="the template the build extracted")
    parser.add_argument("--po-dir", required=True, help="the folder with LINGUAS and the .po files")
    options = parser.parse_args()
    with open(os.path.join(options.po_dir, "LINGUAS")) as f:
        languages = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    found = problems(options.pot, options.po_dir, languages)
    for line in found:
        print(line)
    if found:
        print("FAILED: %d problem(s); after new texts run: cmake --build <build folder> --target update-po" % len(found))
        return 1
    print("passed: %d catalogs cover the template" % len(languages))
    return 0


if __name__ == "__main__":
    sys.exit(main())
