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
    """The msgids of a template, as msgfmt reads them: a text, or (msgid, msgid_plural) for a counting one."""
    with tempfile.TemporaryDirectory() as folder:
        english = os.path.join(folder, "en.po")
        mo = os.path.join(folder, "en.mo")
        # msgen fills each translation with its msgid, so msgfmt keeps them all.
        subprocess.run(["msgen", "--output-file=" + english, pot], check=True)
        # The template's header has no plural rule yet; English's is needed to read the entries.
        with open(english, encoding="utf-8") as f:
            text = f.read().replace("nplurals=INTEGER; plural=EXPRESSION;", "nplurals=2; plural=(n != 1);")
        with open(english, "w", encoding="utf-8") as f:
            f.write(text)
        subprocess.run(["msgfmt", "--output-file=" + mo, english], check=True)
        with open(mo, "rb") as f:
            entries = gettext.GNUTranslations(f)._catalog
    texts = [key for key in entries if isinstance(key, str) and key]
    # msgen put msgid_plural into msgstr[1].
    texts += [(key[0], entries[key]) for key in entries if isinstance(key, tuple) and key[1] == 1]
    return sorted(texts, key=str)


def plural_count(translations):
    match = re.search(r"nplurals\s*=\s*(\d+)", translations.get("", ""))
    return int(match.group(1)) if match else 2


def catalog(po):
    """msgid -> translation, as the program will read it (fuzzy and empty entries left out)."""
    with tempfile.TemporaryDirectory() as folder:
        mo = os.path.join(folder, "catalog.mo")
        result = subprocess.run(["msgfmt", "--check", "--output-file=" + mo, po], capture_output=True, text=True)
        if result.returncode != 0:
            return None, result.stderr.strip()
        with open(mo, "rb") as f:
            return gettext.GNUTranslations(f)._catalog, ""


def counting_problems(language, text, translations):
    """Every plural form of the language, each with the placeholders of the English plural."""
    singular, plural = text
    found = []
    want = sorted(set(PLACEHOLDER.findall(plural)))
    for index in range(plural_count(translations)):
        form = translations.get((singular, index))
        if not form:
            found.append("%s: no plural form %d of %r" % (language, index, singular))
        elif sorted(set(PLACEHOLDER.findall(form))) != want:
            found.append("%s: placeholders %s of %r, plural form %d has %s: %r"
                         % (language, want, plural, index, sorted(set(PLACEHOLDER.findall(form))), form))
    return found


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
            if isinstance(text, tuple):
                found += counting_problems(language, text, translations)
                continue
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
