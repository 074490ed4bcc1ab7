#include "zoetrel/FlicPlayer.h"
