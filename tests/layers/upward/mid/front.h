#pragma once
// The middle layer's front.
