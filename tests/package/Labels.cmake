# Included by ctest after the discovered package tests, so sanitizer suites can
# leave out the cases that need a fresh install (install).
set_tests_properties(Installed.HostExampleBuildsAgainstTheInstallAndPlays Installed.PkgConfigFileBuildsTheHostToo Installed.EveryHeaderIsUnderTheOneIncludeRoot
                     Installed.ReadmeExampleEndsWithAGoodFileAndWithAMissingOne Installed.QtPlayerExampleBuildsAgainstTheInstallAndPlays
                     DebianPackages.InstallIntoAScratchRootAndBuildTheHostAgainstThem PROPERTIES LABELS install)
