// The leak checker's suppressions for every test program that runs GTK.
// GTK, fontconfig, GLib, the web view's script engine and the OCR and PDF
// libraries keep caches for the life of the process, made in frames the
// checker cannot see through (these libraries have no frame pointers).
// Linked into each such program (bv_test_support_gtk makes the linker keep it).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libpango\nleak:libcairo.so\nleak:libharfbuzz.so\nleak:libgio-2.0.so\nleak:libX11.so\n"
         "leak:libgdk_pixbuf\nleak:libatk\nleak:libepoxy\nleak:libxkbcommon\nleak:librsvg\n"
         "leak:libjavascriptcoregtk-4.1.so\nleak:libtesseract\nleak:liblept\nleak:libpoppler\n";
}
