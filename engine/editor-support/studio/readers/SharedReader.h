#pragma once

#include "core/base/ObjectFactory.h"

/**
 * @brief Defines a reader kind's `getInstance` (one instance, made on first use and never destroyed:
 * loaders and the object factory hand it out until exit) and `createInstance`, and registers the
 * kind with the object factory under its class name.
 *
 * Used once per reader source, inside namespace `studio`.
 */
#define MICA_STUDIO_SHARED_READER(Reader)                                                      \
    namespace {                                                                                 \
    mica::ObjectFactory::TInfo g_##Reader##Type(#Reader, &Reader::createInstance);              \
    }                                                                                           \
    Reader* Reader::getInstance()                                                               \
    {                                                                                           \
        static Reader* instance = new Reader();                                                 \
        return instance;                                                                        \
    }                                                                                           \
    mica::Ref* Reader::createInstance() { return getInstance(); }
