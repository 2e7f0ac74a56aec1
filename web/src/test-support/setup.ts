// Runs before every unit test file. The tests run on shared, busy machines, where a step through the fake host or
// a render of hundreds of rows can take longer than the testing library's default second; nothing here measures
// speed, so every waitFor and findBy waits up to ten seconds before it fails.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 10_000 });
