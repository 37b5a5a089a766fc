#include "core/concurrency/cancelled.h"
