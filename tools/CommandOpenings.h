// The steps every command begins with, written once: a fresh tree at the factory preset, and for the
// commands that talk to an amplifier, the one chosen and a link aimed at it.
#pragma once

#include "LinkCommon.h"
#include "CommandOpenings.h"

#include "model/Tree.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace presetcli
{
/** A fresh tree holding the factory preset, installed for the command's lifetime. */
class FactoryScope
{
public:
    FactoryScope();
    Croot& root() noexcept { return tree.root(); }

private:
    ScopedTree tree;
};

/** Reads preset text onto the tree as the editor's Load does, and says on err when it holds no preset
    data (the editor would refuse it). Returns whether any line applied. */
bool readPresetOrWarn (const std::string& path, const std::string& content, std::ostream& err);

/** A file a command reads, named in a refusal by what it is ("the preset", "the measurement"). */
struct InputFile
{
    std::string role, path;
};

/** A command never writes its output over one of the files it reads (the same file, or a link to
    it): exitOk, or exitFileError after naming both on err. outArgument is OUT as given, output the
    file that would be written. An empty input path is no input. */
int refuseOutputOverInput (const std::string& command, const std::string& outArgument, const juce::File& output,
                           const std::vector<InputFile>& inputs, std::ostream& err);

/** The amplifier a command talks to (--device, or the only one there is) with a factory tree for its
    values and a link aimed at it, not yet connected. */
class AmplifierLink
{
public:
    AmplifierLink (HidPort& port, const std::string& device, std::ostream& err);

    /** exitOk, or the exit code after explaining on err (none with that --device, or several without). */
    int status() const noexcept { return code; }
    /** Connects (findMs to find it, silenceMs without an answer); exitOk, or the code after explaining on err. */
    int connect (int findMs, int silenceMs);

    LinkClient& link() noexcept { return *client; }
    Croot& root() noexcept { return factory.root(); }

private:
    std::ostream& err;
    int code = 0;
    FactoryScope factory;
    std::optional<LinkClient> client;
};
} // namespace presetcli
