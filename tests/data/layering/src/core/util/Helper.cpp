#include "core/util/Log.h"
#include "core/storage/Store.h"
