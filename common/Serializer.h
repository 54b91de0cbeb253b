#pragma once

// Keyed binary streams: zik::Serializer writes them, zik::Deserializer reads them.

#include "common/SerializerEncoding.h"
#include "common/SerializerReader.h"
#include "common/SerializerStatus.h"
#include "common/SerializerWriter.h"
