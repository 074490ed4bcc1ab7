# Included by ctest after the discovered platform tests, so sanitizer suites
# can leave out the cases that need an X server (xvfb).
set_tests_properties(SdlWindow.ShowsTheDesignTimeFormAndFollowsAResize SdlWindow.AFormNeverShownHasNoWindow
                     SdlWindow.FullScreenResizesTheFormThroughTheWindow
                     PROPERTIES LABELS xvfb RUN_SERIAL TRUE)
