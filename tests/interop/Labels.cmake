# Included by ctest after the discovered interop tests: they run FFmpeg and
# Pillow as black boxes, so suites can pick them with -L interop.
set_tests_properties(Peers.ShowTheTableOfAnimationsAsWritten Peers.ShowTheCorpusReencoded PROPERTIES LABELS interop)
set_tests_properties(Peers.GimpShowsTheFirstFrameOfTheTable PROPERTIES LABELS interop-gimp)
set_tests_properties(ColourInterop.FFmpegShowsWhatOurReaderShowsFrameForFrame PROPERTIES LABELS interop)
