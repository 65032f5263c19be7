#pragma once

// What the game rules make of a body. Scripts may store any integer here;
// a value that is none of these only makes the body's contacts reportable.
enum class ObjectKind : int {
    Player = 0,
    Entity = 1,
    Projectile = 2,
    Default = 3,  // contacts between two of these are not reported
    Platform = 5,
};
