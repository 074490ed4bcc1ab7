#include "support/Corpus.h"
