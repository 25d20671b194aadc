#include <gtest/gtest.h>
#include "datos/pruebas/muestra_informe.h"
TEST(Informe, Compila) { EXPECT_FALSE(InformeHtml(pruebas::InformeDeMuestra()).empty()); }
