#!/usr/bin/env python3
"""Plants faults in a small tree of its own and checks that check-layers.py
finds each of them, and nothing in the sound files beside them."""
import importlib.util
import pathlib
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("check_layers", HERE / "check-layers.py")
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

# The evidence model with its views and the platform above it, as rows without
# CMake targets (so the tree needs no CMakeLists.txt).
LAYERS = """
evidence        : 
evidence/views  : evidence
platform/linux  : evidence
"""

SOUND_FILES = {
    "src/evidence/center.h": '#include <string>\n#include "evidence/rgb.h"\n',
    "src/evidence/rgb.h": "struct RGB {};\n",
    "src/evidence/views/window.h": "struct Window {};\n",
    "src/evidence/views/window.cpp": '#include <gtkmm.h>\n#include "evidence/center.h"\n',
    "src/platform/linux/x11/capture.cpp": "#include <X11/Xlib.h>\n#include <gdk/gdkx.h>\n",
    "src/platform/linux/curl/transport.cpp": "#include <curl/curl.h>\n",
    "src/platform/linux/secret/store.cpp": "#include <libsecret/secret.h>\n",
    "src/platform/linux/display/server.cpp": "#include <gdk/gdkwayland.h>\n",
    "tests/platform/linux/x11/capture_test.cpp": "#include <X11/Xlib.h>\n",
    "tests/support/gui/input.cpp": "#include <X11/extensions/XTest.h>\n",
    "tests/evidence/views/gui/window_test.cpp": "#include <gtkmm.h>\n",
    "tests/evidence/concurrency/center_test.cpp": "auto p = static_cast<std::shared_ptr<Work>*>(data);\n",
    "tests/e2e/run_test.cpp": "#include <libecal/libecal.h>\n",
    "bench/page_bench.cpp": "#include <webkit2/webkit2.h>\n",
}


class CheckLayers(unittest.TestCase):
    def tree(self, planted):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        root = pathlib.Path(folder.name)
        (root / "src").mkdir()
        (root / "src/LAYERS").write_text(LAYERS)
        for path, text in {**SOUND_FILES, **planted}.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        return root

    def test_sound_tree_passes(self):
        self.assertEqual(check_layers.check(self.tree({})), [])

    def test_each_planted_fault_is_found_where_it_is(self):
        cases = [
            ("an X11 header in a model", "src/evidence/shot.cpp", "#include <X11/Xlib.h>\n", "<X11/Xlib.h>"),
            ("GDK's X11 header in views", "src/evidence/views/pick.cpp", "  #  include <gdk/gdkx.h>\n", "<gdk/gdkx.h>"),
            ("GDK's Wayland header in the X11 folder", "src/platform/linux/x11/w.cpp",
             "#include <gdk/gdkwayland.h>\n", "<gdk/gdkwayland.h>"),
            ("libcurl outside its folder", "src/platform/linux/secret/http.cpp", "#include <curl/curl.h>\n",
             "<curl/curl.h>"),
            ("libsecret in the views", "src/evidence/views/keys.h", "#include <libsecret/secret.h>\n",
             "<libsecret/secret.h>"),
            ("a test of a folder that may not use it", "tests/evidence/shot_test.cpp", "#include <X11/Xlib.h>\n",
             "<X11/Xlib.h>"),
            ("a benchmark of X11", "bench/shot_bench.cpp", "#include <X11/Xlib.h>\n", "<X11/Xlib.h>"),
            ("a quoted include upwards", "src/evidence/up.cpp", '#include "evidence/views/window.h"\n',
             "may not include evidence/views"),
            ("a shared_ptr of a raw pointer", "src/evidence/model.h",
             "std::shared_ptr<Model*> self_ = std::make_shared<Model*>(this);\n", "shared_ptr<Model*>"),
            ("a weak_ptr of a raw pointer in a test", "tests/evidence/model_test.cpp",
             "std::weak_ptr<const Model *> seen;\n", "weak_ptr<const Model *>"),
            ("a tests folder without a source twin, said once", "tests/evidence/keyring/gui/guide_test.cpp",
             "int x;\n", "tests/evidence/keyring: no folder src/evidence/keyring"),
        ]
        for what, path, text, expected in cases:
            with self.subTest(what):
                problems = check_layers.check(self.tree({path: text}))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])
                if not expected.startswith("tests/"):
                    self.assertTrue(problems[0].startswith(path + ":"), problems[0])

    def test_headers_anyone_may_use_pass(self):
        planted = {"src/evidence/views/more.cpp": "#include <gdk/gdk.h>\n#include <gtk/gtk.h>\n#include <glib.h>\n"}
        self.assertEqual(check_layers.check(self.tree(planted)), [])


if __name__ == "__main__":
    unittest.main()
