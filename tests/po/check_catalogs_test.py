#!/usr/bin/python3
"""The catalog check notices what a translator or a new text leaves behind."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_catalogs  # noqa: E402

HEADER = 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
TEMPLATE = HEADER + 'msgid "Quit"\nmsgstr ""\n\nmsgid "Show {name}"\nmsgstr ""\n'


def entries(*pairs, fuzzy=()):
    out = HEADER
    for msgid, msgstr in pairs:
        if msgid in fuzzy:
            out += "#, fuzzy\n"
        out += 'msgid "%s"\nmsgstr "%s"\n\n' % (msgid, msgstr)
    return out


class CatalogCheck(unittest.TestCase):
    def problems(self, po_text):
        with tempfile.TemporaryDirectory() as folder:
            pot = os.path.join(folder, "t.pot")
            with open(pot, "w") as f:
                f.write(TEMPLATE)
            with open(os.path.join(folder, "de.po"), "w") as f:
                f.write(po_text)
            return check_catalogs.problems(pot, folder, ["de"])

    def test_cases(self):
        cases = [
            ("complete", entries(("Quit", "Beenden"), ("Show {name}", "{name} anzeigen")), []),
            ("new text", entries(("Quit", "Beenden")), ["no translation of 'Show {name}'"]),
            ("empty", entries(("Quit", "Beenden"), ("Show {name}", "")), ["no translation of 'Show {name}'"]),
            ("fuzzy", entries(("Quit", "Beenden"), ("Show {name}", "{name} anzeigen"), fuzzy=("Show {name}",)),
             ["no translation of 'Show {name}'"]),
            ("dropped", entries(("Quit", "Beenden"), ("Show {name}", "Anzeigen")), ["placeholders ['{name}']"]),
            ("renamed", entries(("Quit", "Beenden"), ("Show {name}", "{Name} anzeigen")), ["placeholders ['{name}']"]),
            ("added", entries(("Quit", "{name} beenden"), ("Show {name}", "{name} anzeigen")),
             ["placeholders [] of 'Quit'"]),
        ]
        for label, po_text, wanted in cases:
            with self.subTest(label):
                found = self.problems(po_text)
                self.assertEqual(len(found), len(wanted), found)
                for want, line in zip(wanted, found):
                    self.assertIn(want, line)
                    self.assertTrue(line.startswith("de: "), line)

    def test_counting_texts_need_every_plural_form(self):
        header = ('msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n'
                  '"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n\n')
        template = header + 'msgid "{count} match"\nmsgid_plural "{count} matches"\nmsgstr[0] ""\nmsgstr[1] ""\n'
        cases = [
            ("complete", '"{count} Treffer"', '"{count} Treffer"', []),
            ("one form", '"{count} Treffer"', '""', ["no plural form 1"]),
            ("count dropped", '"Ein Treffer"', '"{count} Treffer"', ["plural form 0 has []"]),
        ]
        for label, form0, form1, wanted in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as folder:
                pot = os.path.join(folder, "t.pot")
                with open(pot, "w") as f:
                    f.write(template)
                with open(os.path.join(folder, "de.po"), "w") as f:
                    f.write(header + 'msgid "{count} match"\nmsgid_plural "{count} matches"\n'
                            'msgstr[0] %s\nmsgstr[1] %s\n' % (form0, form1))
                found = check_catalogs.problems(pot, folder, ["de"])
                self.assertEqual(len(found), len(wanted), found)
                for want, line in zip(wanted, found):
                    self.assertIn(want, line)

    def test_missing_catalog_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            pot = os.path.join(folder, "t.pot")
            with open(pot, "w") as f:
                f.write(TEMPLATE)
            self.assertEqual(check_catalogs.problems(pot, folder, ["fr"]),
                             ["fr: no catalog %s" % os.path.join(folder, "fr.po")])


if __name__ == "__main__":
    unittest.main()
