/*
 * Holds the one registry in a function-local static, built on first use.
 */
#include "ServiceLocator.h"

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}
