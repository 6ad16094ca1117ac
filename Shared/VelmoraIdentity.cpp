#include "Shared/VelmoraIdentity.hpp"
