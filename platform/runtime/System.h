// The run-time basics in one include: objects, exceptions, memory, files,
// time, the version query and termination.
#pragma once

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Files.h"
#include "platform/runtime/Halt.h"
#include "platform/runtime/Memory.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/Version.h"
