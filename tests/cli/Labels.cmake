# Included by ctest after the discovered cli tests: the window tests need an
# X server, so suites can leave them out with -LE xvfb. They run alone: X
# servers started side by side by xvfb-run -a can race for one display.
set_tests_properties(PlayWindowTest.TheWindowShowsTheFirstFrame PlayWindowTest.SigtermEndsALoopingWindowAfterItsRunStopped
                     PlayWindowTest.TheWindowShowsAColourFilesFirstFrame
                     PlayWindowTest.KeysPauseStepResumeAndQuitAsTheTitleShows
                     DialogWindowTest.ReturnAndEscapeOnTheUnknownChunkQuestionGoOn
                     PROPERTIES LABELS xvfb RUN_SERIAL TRUE)
# The interop tests run other programs' decoders (FFmpeg, Pillow, webpmux, dwebp).
if(cli_export_interop_test_TESTS)
  set_tests_properties(${cli_export_interop_test_TESTS} PROPERTIES LABELS interop)
endif()
