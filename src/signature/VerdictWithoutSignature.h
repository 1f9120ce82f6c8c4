#pragma once

#include "PackageSignature.h"

#include <optional>

// The verdict on a file whose signature is not to be read, the same on every system: a file
// refused on the way (its cause), one that is not whole, and one that carries no signature (no
// program at all, or a program without a certificate table): unsigned, or refused with "no
// signature" where check names a signer. Empty when the signature is to be checked. Pure.
std::optional<SignatureVerdict> VerdictWithoutSignature(const PeDigest &file,
                                                        const SignatureCheck &check);
