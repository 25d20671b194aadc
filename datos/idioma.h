// Messages of almacen-datos in the user's language: Tr, Formato and Codigo3
// of the host layer, shared with almacen's help.
#pragma once

#include "sistema/idioma.h"
