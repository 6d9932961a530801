#include "Store.h"
#include "core/util/Log.h"
#include "core/sync/Client.h"
