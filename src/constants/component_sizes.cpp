/*
 * Derives layout sizes from the screen: a width of 1440 gives 720.
 */
#include "constants/component_sizes.h"

double ComponentSize::fieldSize(const QSizeF& screen)
{
    return screen.width() / 2;
}
