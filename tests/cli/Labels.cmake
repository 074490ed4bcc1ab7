# Included by ctest after the discovered cli tests: the window tests need an
# X server, so suites can leave them out with -LE xvfb.
set_tests_properties(PlayWindowTest.TheWindowShowsTheFirstFrame PlayWindowTest.SigtermEndsALoopingWindowAfterItsRunStopped
                     PlayWindowTest.KeysPauseStepResumeAndQuitAsTheTitleShows
                     DialogWindowTest.ReturnAndEscapeOnTheUnknownChunkQuestionGoOn
                     PROPERTIES LABELS xvfb)
