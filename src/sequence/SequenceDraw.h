// Sequence elements of room layers drawn.
#pragma once

class CLayer;
struct CLayerSequenceElement;

// The element's graphic tracks and nested sequences at its instance's last evaluation.
void Room_DrawSequenceElement(CLayer* layer, CLayerSequenceElement* element);
