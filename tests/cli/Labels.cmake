# Included by ctest after the discovered cli tests: the window test needs an
# X server, so suites can leave it out with -LE xvfb.
set_tests_properties(PlayWindowTest.TheWindowShowsTheFirstFrame PlayWindowTest.KeysPauseStepResumeAndQuitAsTheTitleShows
                     PROPERTIES LABELS xvfb)
