# Included by ctest after the discovered Qt tests: the cases that run under
# an X server (xvfb) can be left out by suites that cannot start one.
set_tests_properties(QtXcb.ShowsTheFirstFrameInARealWindow PROPERTIES LABELS xvfb RUN_SERIAL TRUE)
