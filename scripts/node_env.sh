# Sourced by the scripts (setup, test, run) from the checkout's root: where the setup has brought
# its own Node.js into .node/ (the machine's was missing or older than 20.19), that Node.js and its
# npm come first on PATH, so the web build, the unit tests and the journeys all run on it.
# Where .node/ does not exist the machine's Node.js is used as it is.
dorvane_node_bin="$PWD/.node/node_modules/.bin"
if [ -x "$dorvane_node_bin/node" ]; then
  case ":$PATH:" in
    *":$dorvane_node_bin:"*) ;;
    *) export PATH="$dorvane_node_bin:$PATH" ;;
  esac
fi
