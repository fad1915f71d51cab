"""Sample recipes of each format, and the marker lines they use, shared by
the Python suites: each suite's worked example and the report's table run
the same recipes."""

DATABASE_HEADER = "-" * 13 + " Recipe Extracted from Meal-Master (tm) Database " + "-" * 14
CLOSING_RULE = "-" * 77

# A Meal-Master recipe between two chat lines.
MEAL_MASTER = [
    "Anyone have a good soup recipe?",
    DATABASE_HEADER,
    "",
    "     Title: Barley Soup",
    "  Category: Soups",
    "  Servings: 4",
    "",
    "      1 c  Pearl barley",
    "      6 c  Water",
    "",
    "  Simmer the barley in the water for one hour.",
    CLOSING_RULE,
    "Enjoy!",
]

# A Compu-Chef recipe from its trigger line to its trailer.
COMPU_CHEF_RECIPE = [
    "*" * 40,
    "*****     Tomato Soup *****",
    "*" * 40,
    "",
    "  Category    : Soups, Quick",
    "",
    "  Serves      :   4 servings",
    "",
    "  Ingredients",
    "  2 cups tomatoes",
    "  1 small onion",
    "",
    "  Simmer for 20 minutes.",
    "    *** Recipe Via Compu-Chef (tm). ***",
]

# A Vittles recipe from its header to its closing line.
VITTLES_RECIPE = [
    "=====< RECIPE EXTRACTED FROM VITTLES and any further text",
    "",
    "Any text at all",
    "",
    "Recipe title...: Barley soup",
    "Keywords.......: Soups, Grains",
    "Source.........: Family cards",
    "Serves 4",
    "1 cup pearl barley",
    "Simmer one hour.",
    "--- and any further text",
]
