#include "writer/FlicWriter.h"
