# SPDX-License-Identifier: MIT
# Run at install time over the installed headers (ZOETREL_HEADER_ROOT, the
# installed include/zoetrel): the tree's own includes of the class library,
# "platform/...", become "zoetrel/platform/...", so that a consumer needs the
# one include root and every header it sees is under zoetrel/.
file(GLOB_RECURSE headers "${ZOETREL_HEADER_ROOT}/*.h")
foreach(header IN LISTS headers)
  file(READ "${header}" text)
  string(REGEX REPLACE "#include \"platform/" "#include \"zoetrel/platform/" rooted "${text}")
  if(NOT rooted STREQUAL text)
    file(WRITE "${header}" "${rooted}")
  endif()
endforeach()
