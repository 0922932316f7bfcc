#pragma once

#include <QList>

// Flattening of a layer tree for whatever layer class the canvas uses: the
// layer's sublayers in order, then each sublayer's own sublayers gathered the
// same way.  `sublayersOf(layer)` gives a layer's sublayers as pointers.
namespace VLLayerTree {

template <typename Layer, typename SublayersOf>
void recursivelyAddSublayersToArray(Layer *layer, QList<Layer *> &array, SublayersOf sublayersOf)
{
    if (!layer)
        return;
    const auto sublayers = sublayersOf(layer);
    for (Layer *sublayer : sublayers)
        array.append(sublayer);
    for (Layer *sublayer : sublayers)
        recursivelyAddSublayersToArray(sublayer, array, sublayersOf);
}

template <typename Layer, typename SublayersOf>
QList<Layer *> selfAndRecursiveSublayers(Layer *layer, SublayersOf sublayersOf)
{
    QList<Layer *> array;
    if (!layer)
        return array;
    array.append(layer);
    recursivelyAddSublayersToArray(layer, array, sublayersOf);
    return array;
}

// For layer classes with a `sublayers()` member.
template <typename Layer>
QList<Layer *> selfAndRecursiveSublayers(Layer *layer)
{
    return selfAndRecursiveSublayers(layer, [](Layer *l) { return l->sublayers(); });
}

} // namespace VLLayerTree
