export const route = "fixture";
