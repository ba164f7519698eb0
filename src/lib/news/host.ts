// The maker's update server when the build is given none of its own.
export const DEFAULT_UPDATE_HOST = 'updates.velantrix.example';
